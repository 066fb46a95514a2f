"""Result files and what is made of them: the table of the files the program writes
(formats), their readers and writers, the pictures, the HTML report and the Cytoscape export.

Nothing here runs a step: the results come from files, or from the steps' objects written as
the program writes its files.
"""
